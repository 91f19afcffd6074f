-- Billing schema for Oracle. Identifiers are unquoted so that the program's statements
-- name them the same way on Oracle and on PostgreSQL.

create table operadoras_teste (
    codigo    number(10) primary key,
    descricao varchar2(100)
);
create index operadoras_teste_descricao on operadoras_teste (descricao);

create table CONTA_TELEFONICA_TIPOS (
    codigo    number(10) primary key,
    descricao varchar2(100)
);

create table CONTA_TELEFONICA_CLIENTES (
    codigo       number(10) primary key,
    nome_cliente varchar2(100)
);

create table contas_telefonicas (
    CODIGO         number(10) primary key,
    DESCRICAO      varchar2(200),
    OPERADORA      number(10),
    DATA_CONTA     date,
    DATA_INI_MED   date,
    DATA_FIM_MED   date,
    USUARIO_TARIF  varchar2(60),
    DATA_PROC      date,
    DATA_VENC      date,
    CODIGO_CLIENTE number(10),
    CODIGO_TIPO    number(10),
    Arquivo        varchar2(255),
    GRP_CODIGO     number(10),
    NUMERO_A       varchar2(30),
    CONTA_ROUTE    varchar2(20),
    LIG_SAINTES    varchar2(30),
    DATA_INICIO    date,
    DATA_FIM       date
);
create index contas_telefonicas_periodo on contas_telefonicas (DATA_INICIO, DATA_FIM, OPERADORA);

create table tarifacao (
    CODIGO                number(10) primary key,
    NOME_CONFIGURACAO     varchar2(200),
    HORARIO_INICIAL       varchar2(4),
    HORARIO_FINAL         varchar2(4),
    DIA_SEMANA            varchar2(1),
    VALOR_TARIFA          number(15, 4),
    TP_TARIF_CODIGO       varchar2(1),
    OPER_CODIGO_OPERADORA number(10),
    TIPO_CHAMADA          varchar2(1)
);
create index tarifacao_nome on tarifacao (NOME_CONFIGURACAO);

create table tipos_ligacao_teste (
    CODIGO       number(10) primary key,
    DESCRICAO    varchar2(200),
    TTM          number(15, 4),
    VALOR_TTM    number(15, 4),
    STEP         number(15, 4),
    VALOR_STEP   number(15, 4),
    CODIGO_TARIF number(10)
);
create index tipos_ligacao_teste_descricao on tipos_ligacao_teste (DESCRICAO);

create table ramais (
    numero_a   varchar2(30),
    GRP_CODIGO number(10)
);
create index ramais_numero_a on ramais (numero_a);

create table usuarios (
    codigo       number(10) primary key,
    nome         varchar2(100),
    RML_NUMERO_A varchar2(30)
);
create index usuarios_ramal on usuarios (RML_NUMERO_A);

create sequence seq_cdrs;

create table cdrs (
    CODIGO                   number(12) primary key,
    DATA_INICIO              date,
    DATA_FIM                 date,
    NUMERO_B                 varchar2(40),
    TIPO_CDR                 varchar2(10),
    TARIFAVEL                varchar2(1),
    RML_NUMERO_A             varchar2(30),
    TARIF_CODIGO             number(10),
    VALOR_CDR                number(15, 4),
    OPER_CODIGO              number(10),
    TRUNK                    varchar2(30),
    ROUTE                    varchar2(30),
    PASSWORD                 varchar2(30),
    IS_OK                    varchar2(1),
    RML_FISICO               varchar2(30),
    RML_LOGICO               varchar2(30),
    GRP_CODIGO               number(10),
    CODIGO_USUARIO           number(10),
    CODIGO_TIPO_LIGACAO      number(10),
    CODIGO_OPERADORA         number(10),
    RML_ULT_COMPARTILHAMENTO varchar2(20)
);
create index cdrs_marca on cdrs (RML_ULT_COMPARTILHAMENTO);
